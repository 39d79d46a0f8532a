; 12-bit core with four register banks and two program pages: banks chosen by FSR<6:5> for
; direct access, the first 16 addresses shared by every bank, indirect access across banks, the
; page bit PA0 with GOTO and CALL into page 1, and TMR0 through the prescaler.
        processor 16f505
        include <p16f505.inc>
        __config _MCLRE_ON & _CP_OFF & _WDT_OFF & _IntRC_OSC_RB4EN

        org 0
        movlw   0xD1            ; TMR0 on the instruction clock, prescaler 1:4
        option
        movlw   0x11
        movwf   0x08            ; shared
        movwf   0x10            ; bank 0
        movlw   0x20
        movwf   FSR             ; bank 1
        movlw   0x22
        movwf   0x10
        movwf   0x08            ; still the shared one
        movlw   0x40
        movwf   FSR
        movlw   0x44
        movwf   0x1F
        movlw   0x7E
        movwf   FSR             ; indirect into bank 3
        movlw   0x66
        movwf   INDF
        movlw   0x30
        movwf   FSR
        incf    INDF, f         ; 0x30 is bank 1's 0x10
        clrf    FSR
        bsf     STATUS, PA0
        call    far & 0x1FF
        goto    far_jump & 0x1FF
back    movf    TMR0, w
        addwf   0x09, f
        incf    0x0A, f
        goto    back

        org 0x200
far     movlw   0x77
        movwf   0x0B
        retlw   0x12
far_jump
        bcf     STATUS, PA0
        clrf    TMR0
        goto    back

        org 0x3FF
        movlw   0x40
        end
