; Runs an instruction the 80286 does not have: the invalid-opcode handler
; ends the program.
        org 100h
        nop
        db 0Fh, 0FFh
        mov ax, 4C00h           ; never reached
        int 21h
