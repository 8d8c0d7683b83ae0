; A .COM program: a line through DOS, then exit code 0.
        org 100h
        mov ah, 09h
        mov dx, message
        int 21h
        mov ax, 4C00h
        int 21h
message db 'Hello from machine code', 0Dh, 0Ah, '$'
