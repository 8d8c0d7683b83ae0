; A CPU-bound loop for speed comparisons: 10,000,000 turns of a body of ten
; instructions (loads, stores, ALU, a shift, a compare, a branch, LOOP),
; about 100 million instructions, then "done" and exit code 0.
        org 100h
        mov di, 1000
outer:  mov cx, 10000
inner:  mov bx, cx
        and bx, 3Eh
        mov ax, [buffer + bx]
        add ax, cx
        mov [buffer + bx], ax
        xor dx, ax
        shl dx, 1
        cmp dx, ax
        jne next
        inc bp
next:   loop inner
        dec di
        jnz outer
        mov ah, 09h
        mov dx, done
        int 21h
        mov ax, 4C00h
        int 21h
done    db 'done', 0Dh, 0Ah, '$'
buffer  times 64 db 0
