; A program that talks to the host through the debug executive's mailbox (the data byte at
; 0x1E9, the operation at 0x1EA, which the executive clears when it is done): it prints "Hi",
; pushes 0x42 and 0x43 on the host's byte stack and pops one, asks for a byte and keeps it in
; 0x1A0, then waits at "done" (0x0030).
        processor 16f877a
        include <p16f877a.inc>
        __config 0x3732         ; HS, no watchdog, DEBUG on, no protection

SDATA   equ     0x1E9 & 0x7F
SOP     equ     0x1EA & 0x7F

mailbox macro   operation
        movlw   operation
        movwf   SOP
        call    wait
        endm

        org 0
        bsf     STATUS, RP0
        bsf     STATUS, RP1
        movlw   'H'
        movwf   SDATA
        mailbox 4
        movlw   'i'
        movwf   SDATA
        mailbox 4
        movlw   0x42
        movwf   SDATA
        mailbox 2
        movlw   0x43
        movwf   SDATA
        mailbox 2
        mailbox 3
        mailbox 1
        movf    SDATA, w
        movwf   0x1A0 & 0x7F
        goto    done
wait    movf    SOP, w
        btfss   STATUS, Z
        goto    wait
        return
        org 0x30
done    goto    done
        end
