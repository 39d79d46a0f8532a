; Oscillator calibration program of the PIC12F629 and PIC12F675 (see calibration_monitor.inc).
        list    p=12f675
        #include <p12f675.inc>
        errorlevel -302         ; the bank bits are set by hand

        __config _INTRC_OSC_NOCLKOUT & _WDT_OFF & _PWRTE_ON & _MCLRE_ON & _BODEN_OFF & _CP_OFF & _CPD_OFF

PORT_REGISTER equ GPIO
TRIS_REGISTER equ TRISIO

; The PIC12F675's analog inputs power up as analog; the PIC12F629 has no ANSEL and ignores the
; write (its address is unimplemented there).
ANALOG_OFF macro
        clrf    ANSEL
        endm

        #include "calibration_monitor.inc"
        end
