; The PIC18 core against gpsim: arithmetic and logic with every flag, the access bank and BSR,
; the three FSRs in all their indirect forms, MOVFF, bit operations, skips (over one- and
; two-word instructions), compares, branches, calls and returns, table reads, the multiplier and
; a TMR0 delay loop in 8-bit mode through the prescaler. The program repeats its loop until the
; instruction count of the check ends. (TMR0's 16-bit mode is left out: right after a write to
; TMR0L gpsim counts on where the data sheet holds the timer for two cycles.)
        processor 18f452
        radix   hex
STATUS  equ     0xFD8
WREG    equ     0xFE8
BSR     equ     0xFE0
PRODL   equ     0xFF3
PRODH   equ     0xFF4
INTCON  equ     0xFF2
T0CON   equ     0xFD5
TMR0L   equ     0xFD6
TMR0H   equ     0xFD7
TBLPTRL equ     0xFF6
TBLPTRH equ     0xFF7
TBLPTRU equ     0xFF8
TABLAT  equ     0xFF5
INDF0   equ     0xFEF
POSTINC0 equ    0xFEE
POSTDEC0 equ    0xFED
PREINC0 equ     0xFEC
PLUSW0  equ     0xFEB
INDF1   equ     0xFE7
POSTINC1 equ    0xFE6
INDF2   equ     0xFDF
PLUSW2  equ     0xFDB
        org     0
        goto    start
        org     0x40
table   db      0x12, 0x34, 0x56, 0x78
start   clrf    0x00, 0
        clrf    STATUS, 0
        movlw   0x7F
        movwf   0x01, 0
        addwf   0x01, 0, 0      ; overflow
        movwf   0x02, 0
        movff   STATUS, 0x03
        movlw   0xFF
        addwf   0x01, 1, 0      ; carry
        movff   STATUS, 0x04
        addwfc  0x02, 0, 0
        movwf   0x05, 0
        subwf   0x02, 1, 0
        movff   STATUS, 0x06
        subwfb  0x02, 1, 0
        subfwb  0x01, 1, 0
        movff   STATUS, 0x07
        sublw   0x10
        addlw   0xF5
        andlw   0x3C
        iorlw   0x81
        xorlw   0x5A
        movwf   0x08, 0
        incf    0x08, 1, 0
        decf    0x08, 0, 0
        negf    0x08, 0
        comf    0x08, 0, 0
        movff   STATUS, 0x09
        rlcf    0x08, 1, 0
        rrcf    0x01, 1, 0
        rlncf   0x02, 1, 0
        rrncf   0x05, 1, 0
        swapf   0x05, 1, 0
        setf    0x0A, 0
        movlb   1
        movlw   0x33
        movwf   0x10, 1         ; 0x110
        incf    0x10, 1, 1
        movlb   2
        movff   0x110, 0x211
        lfsr    0, 0x020
        lfsr    1, 0x120
        lfsr    2, 0x0B0
        movlw   0x11
        movwf   POSTINC0, 0
        movwf   POSTINC0, 0
        movwf   PREINC0, 0
        movwf   POSTDEC0, 0
        movwf   INDF0, 0
        movlw   2
        movf    PLUSW0, 0, 0
        movwf   POSTINC1, 0
        movwf   INDF1, 0
        movlw   5
        movwf   PLUSW2, 0
        movff   0xFE9, 0x1C     ; FSR0L, FSR1L, FSR2L: their power-on values differ between
        movff   0xFE1, 0x1D     ; simulators, so the check reads them through copies
        movff   0xFD9, 0x1E
        btg     0x0A, 3, 0
        bcf     0x0A, 0, 0
        bsf     0x0B, 7, 0
        btfss   0x0B, 7, 0
        incf    0x0C, 1, 0
        btfsc   0x0B, 7, 0
        goto    skipped         ; two words: skipped over
        incf    0x0C, 1, 0
skipped movlw   3
        movwf   0x0D, 0
count   decfsz  0x0D, 1, 0
        bra     count
        incfsz  0x0D, 1, 0
        incf    0x0E, 1, 0
        infsnz  0x0D, 1, 0
        incf    0x0E, 1, 0
        dcfsnz  0x0D, 1, 0
        incf    0x0E, 1, 0
        movlw   0x02
        cpfseq  0x0D, 0
        incf    0x0F, 1, 0
        cpfsgt  0x0D, 0
        incf    0x0F, 1, 0
        cpfslt  0x0D, 0
        incf    0x0F, 1, 0
        tstfsz  0x0D, 0
        incf    0x0F, 1, 0
        movlw   0
        iorlw   0               ; Z set, N clear
        bz      b1
        incf    0x0F, 1, 0
b1      bnz     b2
        incf    0x0F, 1, 0
b2      bsf     STATUS, 0, 0    ; C set
        bc      b3
        incf    0x0F, 1, 0
b3      bnc     b4
        incf    0x0F, 1, 0
b4      iorlw   0x80            ; N set
        bn      b5
        incf    0x0F, 1, 0
b5      bnn     b6
        incf    0x0F, 1, 0
b6      movlw   0x7F
        addlw   1               ; OV set
        bov     b7
        incf    0x0F, 1, 0
b7      bnov    b8
        incf    0x0F, 1, 0
b8      movlw   1
        addlw   1               ; OV clear
        bov     b9
        incf    0x0F, 1, 0
b9
        rcall   sub1
        call    sub2, 0
        movlw   0x07
        mullw   0x23
        movff   PRODL, 0x12
        movff   PRODH, 0x13
        mulwf   0x01, 0
        movff   PRODL, 0x14
        clrf    TBLPTRU, 0
        clrf    TBLPTRH, 0
        movlw   low table
        movwf   TBLPTRL, 0
        tblrd*+
        movff   TABLAT, 0x15
        tblrd+*
        movff   TABLAT, 0x16
        movlw   0xC0            ; TMR0 on, 8-bit, prescaler 1:2
        movwf   T0CON, 0
        movwf   TMR0L, 0        ; clears the prescaler
        bcf     INTCON, 2, 0
wait8   btfss   INTCON, 2, 0
        bra     wait8
        movff   TMR0L, 0x17
        clrf    T0CON, 0        ; TMR0 off until the next pass
        incf    0x00, 1, 0
        goto    start
sub1    incf    0x1A, 1, 0
        retlw   0x44
sub2    movwf   0x1B, 0
        return  0
        end
