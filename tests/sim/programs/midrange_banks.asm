; 14-bit core: the four banks by RP1:RP0, the registers every bank mirrors, the common RAM at
; 0x70-0x7F, indirect access through FSR with IRP, INDF pointing at itself, PCLATH with CALL and
; GOTO across pages, a computed GOTO into a RETLW table by ADDWF PCL, nested calls through all
; eight stack levels (gpsim stops at a ninth, where the chip's ring would overwrite the first),
; RETURN and RETLW.
        processor 16f877a
        include <p16f877a.inc>
        __config _CP_OFF & _DEBUG_OFF & _WRT_OFF & _CPD_OFF & _LVP_OFF & _BOREN_OFF & _PWRTE_ON & _WDT_OFF & _HS_OSC

        org 0
        goto    start
        org 0x08
start   movlw   0x11
        movwf   0x20            ; bank 0
        bsf     STATUS, RP0
        movlw   0x22
        movwf   0xA0 & 0x7F     ; bank 1
        movwf   0x70            ; common RAM, seen in every bank
        bsf     STATUS, RP1
        movlw   0x44
        movwf   0x1A0 & 0x7F    ; bank 3
        bcf     STATUS, RP0
        movlw   0x33
        movwf   0x120 & 0x7F    ; bank 2
        incf    0x70, f
        movlw   0x0A
        movwf   FSR             ; mirrored: written from bank 2
        bcf     STATUS, RP1
        movlw   0x55
        movwf   INDF            ; 0x0A = PCLATH through FSR
        clrf    PCLATH
        movlw   0x30
        movwf   FSR
fill_loop    movf    FSR, w
        movwf   INDF
        incf    FSR, f
        btfss   FSR, 6          ; up to 0x3F
        goto    fill_loop
        bsf     STATUS, IRP
        movlw   0x40
        movwf   FSR
        movlw   0x99
        movwf   INDF            ; 0x140
        bsf     FSR, 7
        movwf   INDF            ; 0x1C0
        clrf    FSR
        movf    INDF, w         ; INDF through itself reads 0
        bcf     STATUS, IRP
        movlw   high far
        movwf   PCLATH
        call    far
        clrf    PCLATH
        clrf    0x24
table_loop
        movf    0x24, w
        call    table
        addwf   0x25, f
        incf    0x24, f
        btfss   0x24, 2
        goto    table_loop
        call    deep1
        movlw   high far_jump
        movwf   PCLATH
        goto    far_jump
back    clrf    PCLATH
        incf    0x26, f
        goto    start

table   addwf   PCL, f
        retlw   0x01
        retlw   0x02
        retlw   0x04
        retlw   0x08

deep1   call    deep2
        return
deep2   call    deep3
        return
deep3   call    deep4
        return
deep4   call    deep5
        return
deep5   call    deep6
        return
deep6   call    deep7
        return
deep7   call    deep8
        return
deep8   incf    0x27, f
        return

        org 0x0800
far     movlw   0x77
        movwf   0x28
        return
far_jump
        incf    0x29, f
        movlw   high back
        movwf   PCLATH
        goto    back
        end
