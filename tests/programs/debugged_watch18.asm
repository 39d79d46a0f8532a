; A PIC18 program to debug with pass counts and data breakpoints, built for debugging (DEBUG on).
; It counts its rounds in 0x20, copies the count into 0x30 with MOVFF, reads 0x31 into WREG and
; writes WREG into 0x32. A PIC18F452 unless the processor is named before this file (a line
; "processor 18f45k22" put in front selects that part and its configuration). The tests rely on
; the byte addresses: the count 0x0002, the copy 0x0004 (two words), the read 0x0008, the write
; 0x000A, the branch back 0x000C.
        ifndef  __18F45K22
        processor 18f452
        config  OSC = HS, WDT = OFF, LVP = OFF, DEBUG = ON
        else
        config  FOSC = HSMP, WDTEN = OFF, LVP = OFF, DEBUG = ON
        endif

        org     0
        clrf    0x20, 0
round   incf    0x20, 1, 0
        movff   0x20, 0x30
        movf    0x31, 0, 0
        movwf   0x32, 0
        bra     round
        end
