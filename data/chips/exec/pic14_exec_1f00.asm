; The 14-bit debug executive for parts with 8K words of program memory.
        processor 16f877a
        radix   hex
        org     0x1F00
        include "pic14_exec.inc"
        end
