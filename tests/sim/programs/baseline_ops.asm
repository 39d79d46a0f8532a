; 12-bit core: every instruction but SLEEP (the chip would wait for a wake-up that never comes):
; the byte-oriented ones into W and into the register, the bit operations and their skips,
; MOVLW, IORLW, ANDLW, XORLW, CALL and RETLW (two levels deep: gpsim stops at a third call,
; where the chip would lose the oldest return address), OPTION, TRIS, CLRWDT, NOP, a computed jump by a write to PCL, INDF/FSR,
; and the calibration MOVLW at the reset vector (the last word) before the roll-over to 0.
        processor 12f508
        include <p12f508.inc>
        __config _MCLRE_ON & _CP_OFF & _WDT_OFF & _IntRC_OSC

VA       equ 0x10
VB       equ 0x11
CNT       equ 0x12
ACC     equ 0x13

        org 0
        movwf   ACC             ; the calibration value in W
        movlw   0x3A
        movwf   VA
        movlw   0xC7
        movwf   VB
        addwf   VA, w
        addwf   VA, f
        andwf   VB, w
        andwf   VB, f
        iorwf   VA, w
        iorwf   VA, f
        xorwf   VB, w
        xorwf   VB, f
        subwf   VA, w
        subwf   VB, f
        comf    VA, w
        comf    VB, f
        decf    VA, w
        decf    VB, f
        incf    VA, w
        incf    VA, f
        rlf     VA, w
        rlf     VB, f
        rrf     VA, w
        rrf     VB, f
        swapf   VA, w
        swapf   VB, f
        movf    VA, w
        movf    VB, f
        clrw
        clrf    CNT
        iorlw   0x81
        andlw   0x0F
        xorlw   0xFF
        nop
        clrwdt
        movlw   0xDF            ; TMR0 on the instruction clock
        option
        movlw   0x08
        tris    GPIO
        movlw   0x02
        movwf   CNT
count   decfsz  CNT, f
        goto    count
        movlw   0xFF
        movwf   CNT
up      incfsz  CNT, f
        goto    up
        bsf     CNT, 5
        btfsc   CNT, 5
        bcf     CNT, 0
        btfss   CNT, 0
        bsf     CNT, 7
        btfss   CNT, 7
        nop
        movlw   0x07
        movwf   STATUS
        addwf   STATUS, f
        clrf    STATUS
        movlw   0x18
        movwf   FSR
fill_loop    movf    FSR, w
        movwf   INDF
        incf    FSR, f
        btfsc   FSR, 4          ; 0x18 to 0x1F (FSR reads 0xF8 up), then 0xE0
        goto    fill_loop
        call    one
        movwf   0x14
        clrf    0x15
loop    movf    0x15, w
        andlw   0x03
        call    table
        addwf   0x16, f
        incf    0x15, f
        movf    TMR0, w
        xorwf   0x17, f
        goto    loop

table   addwf   PCL, f
        retlw   0x01
        retlw   0x02
        retlw   0x04
        retlw   0x08
one     call    two             ; both stack levels in use
        retlw   0x01
two     retlw   0x02

        org 0x1FF
        movlw   0x50
        end
