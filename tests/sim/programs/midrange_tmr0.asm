; 14-bit core: TMR0 counting instruction cycles, without and with the prescaler, a delay loop
; that waits for the overflow flag T0IF, writes to TMR0 (which clear the prescaler and hold the
; count for two cycles) and reads of the running count.
        processor 16f877a
        include <p16f877a.inc>
        __config _CP_OFF & _DEBUG_OFF & _WRT_OFF & _CPD_OFF & _LVP_OFF & _BOREN_OFF & _PWRTE_ON & _WDT_OFF & _HS_OSC

        org 0
        bsf     STATUS, RP0
        movlw   0xD8            ; T0CS = 0, PSA = 1: every cycle
        movwf   OPTION_REG
        bcf     STATUS, RP0
        clrf    TMR0
        movf    TMR0, w
        movwf   0x20
        nop
        movf    TMR0, w
        movwf   0x21
        movlw   0xF0
        movwf   TMR0
wait1   btfss   INTCON, T0IF
        goto    wait1
        movf    TMR0, w
        movwf   0x22
        bcf     INTCON, T0IF
        bsf     STATUS, RP0
        movlw   0xD2            ; PSA = 0, 1:8
        movwf   OPTION_REG
        bcf     STATUS, RP0
        movlw   0xFC
        movwf   TMR0
wait2   incf    0x23, f
        btfss   INTCON, T0IF
        goto    wait2
        movf    TMR0, w
        movwf   0x24
        bcf     INTCON, T0IF
delay   movf    TMR0, w
        addwf   0x25, f
        btfss   INTCON, T0IF
        goto    delay
        bcf     INTCON, T0IF
        incf    0x26, f
        goto    delay
        end
