; Polls the keyboard through the BIOS until a key comes, as many programs of
; the time wait: the front end must still sleep meanwhile.
        org 100h
        mov ah, 09h
        mov dx, message
        int 21h
poll:   mov ah, 01h
        int 16h
        jz poll
        xor ah, ah
        int 16h
        mov ax, 4C00h
        int 21h
message db 'Press a key', 0Dh, 0Ah, '$'
