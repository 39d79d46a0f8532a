; 14-bit core: every byte-oriented and literal instruction, with results both in W and in the
; register, the carry, digit carry and zero flags (borrows included), results written to STATUS,
; the skips of DECFSZ, INCFSZ, BTFSC and BTFSS taken and not taken. The closing loop keeps
; mixing the registers so that every checkpoint sees a different state.
        processor 16f877a
        include <p16f877a.inc>
        __config _CP_OFF & _DEBUG_OFF & _WRT_OFF & _CPD_OFF & _LVP_OFF & _BOREN_OFF & _PWRTE_ON & _WDT_OFF & _HS_OSC

VA       equ 0x20
VB       equ 0x21
CNT       equ 0x22
ACC     equ 0x23

        org 0
        goto    start
        org 0x10
start   movlw   0x3A
        movwf   VA
        movlw   0xC7
        movwf   VB
        addwf   VA, w            ; 0x3A + 0xC7 = 0x101: C, DC
        addwf   VA, f
        andwf   VB, w
        andwf   VB, f
        iorwf   VA, w
        iorwf   VA, f
        xorwf   VB, w
        xorwf   VB, f
        subwf   VA, w            ; borrow and no borrow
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
        clrf    ACC
        movlw   0x0F
        addlw   0x01            ; DC
        addlw   0xF0            ; C and Z
        sublw   0x05            ; k - W with a borrow
        sublw   0x00
        iorlw   0x80
        andlw   0x0F
        xorlw   0xFF
        nop
        clrwdt
        movlw   0x03
        movwf   CNT
count   decfsz  CNT, f            ; skipped once
        goto    count
        movlw   0xFE
        movwf   CNT
up      incfsz  CNT, f
        goto    up
        bsf     CNT, 3
        btfsc   CNT, 3
        bcf     CNT, 0
        btfss   CNT, 0
        bsf     CNT, 7
        btfss   CNT, 7
        nop
        btfsc   CNT, 1
        nop
        movlw   0x07
        movwf   STATUS          ; C, DC, Z from W; TO and PD stay
        addwf   STATUS, f       ; the addition's flags win over the written value
        clrf    STATUS
        movlw   0x01
        subwf   STATUS, w
        bcf     STATUS, C
mix     movf    VA, w
        addwf   ACC, f
        rlf     ACC, w
        xorwf   VB, f
        incf    VA, f
        btfsc   STATUS, Z
        comf    VB, f
        decfsz  CNT, f
        goto    mix
        swapf   ACC, f
        goto    mix
        end
