; A program to debug, built for debugging (DEBUG on in the configuration word): it counts in
; 0x20, calls a subroutine that counts in 0x23, and takes the other branch (counting in 0x22)
; once the debugger puts a value other than 0 into 0x21. The tests rely on the addresses: loop
; 0x0001, the call 0x0002, the test of 0x21 0x0003, the other branch 0x0006, the subroutine
; 0x0008 and its return 0x0009.
        processor 16f877a
        include <p16f877a.inc>
        __config 0x3732         ; HS, no watchdog, DEBUG on, no protection

        org 0
        clrf    0x20
loop    incf    0x20, f
        call    twice
        movf    0x21, w
        btfsc   STATUS, Z
        goto    loop
        incf    0x22, f
        goto    loop
twice   incf    0x23, f
        return
        end
