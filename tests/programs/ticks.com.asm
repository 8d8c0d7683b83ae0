; Counts loop turns until the BIOS tick count has moved on five times, then
; halts until one more tick: the timer interrupt must reach both the loop
; and the HLT. At a 286's speed five ticks are some 180,000 turns; "ticks ok"
; says the count was of that order (65,536 to a million).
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
halt:   hlt
        cmp [es:6Ch], bx
        jb halt
        mov dx, wrong
        cmp di, 1
        jb report
        cmp di, 16
        jae report
        mov dx, right
report: mov ah, 09h
        int 21h
        mov ax, 4C00h
        int 21h
right   db 'ticks ok', 0Dh, 0Ah, '$'
wrong   db 'loop turns out of range', 0Dh, 0Ah, '$'
