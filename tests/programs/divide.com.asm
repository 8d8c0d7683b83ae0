; Divides by zero: DOS's handler ends the program.
        org 100h
        xor cx, cx
        mov ax, 1
        div cx
        mov ax, 4C00h           ; never reached
        int 21h
