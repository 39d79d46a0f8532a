; The 14-bit debug executive for parts with 4K words of program memory.
        processor 16f877a
        radix   hex
        org     0x0F00
        include "pic14_exec.inc"
        end
