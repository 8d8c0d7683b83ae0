; Counts loop turns until the BIOS tick count has moved on five times, then
; halts until one more tick; the timer interrupt must reach it meanwhile.
; Prints "ticks ok" and ends with the low byte of the turns' high word.
        org 100h
        sti
        mov ax, 40h
        mov es, ax
        mov bx, [es:6Ch]
        add bx, 5
        xor si, si
        xor di, di
count:  add si, 1
        adc di, 0
        cmp [es:6Ch], bx
        jne count
        inc bx
        hlt
        cmp [es:6Ch], bx
        jb count
        mov ah, 09h
        mov dx, message
        int 21h
        mov ax, di
        mov ah, 4Ch
        int 21h
message db 'ticks ok', 0Dh, 0Ah, '$'
