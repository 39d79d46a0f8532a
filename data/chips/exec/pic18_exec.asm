; The debug executive of the PIC18 parts. The chip enters it through the debug vector when it
; halts. It uses only relative branches, so one assembly serves every part: the definitions place
; it at their executive address. It keeps WREG, STATUS and BSR in reserved data memory
; (0x2F4-0x2F6, present on every PIC18 part the database lists), reports "halted" in 0x2FF and
; waits until the ICD sets bit 0 of 0x2FE; then it puts the registers back and returns.
        processor 18f452
        radix   hex

WREG        equ 0xFE8
STATUS      equ 0xFD8
BSR         equ 0xFE0
SAVE_W      equ 0x2F4
SAVE_STATUS equ 0x2F5
SAVE_BSR    equ 0x2F6
RESUME      equ 0x2FE
HALT_STATE  equ 0x2FF

        org     0
executive:
        movff   WREG, SAVE_W
        movff   STATUS, SAVE_STATUS
        movff   BSR, SAVE_BSR
        movlb   high RESUME
        clrf    RESUME & 0xFF, 1
        movlw   1
        movwf   HALT_STATE & 0xFF, 1    ; halted
wait_for_icd:
        btfss   RESUME & 0xFF, 0, 1
        bra     wait_for_icd
        clrf    HALT_STATE & 0xFF, 1    ; running
        movff   SAVE_BSR, BSR
        movff   SAVE_W, WREG
        movff   SAVE_STATUS, STATUS
        return  0
        end
