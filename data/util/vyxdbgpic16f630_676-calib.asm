; Oscillator calibration program of the PIC16F630 and PIC16F676 (see calibration_monitor.inc).
        list    p=16f676
        #include <p16f676.inc>
        errorlevel -302         ; the bank bits are set by hand

        __config _INTRC_OSC_NOCLKOUT & _WDT_OFF & _PWRTE_ON & _MCLRE_ON & _BODEN_OFF & _CP_OFF & _CPD_OFF

PORT_REGISTER equ PORTA
TRIS_REGISTER equ TRISA

; The PIC16F676's analog inputs power up as analog; the PIC16F630 has no ANSEL and ignores the
; write (its address is unimplemented there).
ANALOG_OFF macro
        clrf    ANSEL
        endm

        #include "calibration_monitor.inc"
        end
