; Prints 1000 dots with a keyboard check after each, then does nothing but
; check the keyboard for 9 timer ticks, and reports both in virtual terms:
; "print ticks N" (the timer ticks the dots took) and "idle turns N" (the
; turns of the bare checking loop in those 9 ticks). Its command tail picks
; the ways: the first letter prints through DOS (d) or the BIOS (b), the
; second checks through the BIOS (k), DOS's input status (s) or DOS's
; direct console input (c).
        org 100h
        mov si, 81h
skip:   lodsb
        cmp al, ' '
        je skip
        mov [printer], al
        lodsb
        mov [checker], al

        call now
        mov [start], ax
        mov cx, 1000
print:  push cx
        call dot
        call check
        pop cx
        loop print
        call now
        sub ax, [start]
        mov [took], ax

        call now
        mov [start], ax
        xor di, di
idle:   call check
        inc di
        jnz counted
        dec di                  ; the count stops at 65535
counted:
        call now
        sub ax, [start]
        cmp ax, 9
        jb idle

        mov dx, printed
        mov ah, 09h
        int 21h
        mov ax, [took]
        call decimal
        mov dx, idled
        mov ah, 09h
        int 21h
        mov ax, di
        call decimal
        mov dx, crlf
        mov ah, 09h
        int 21h
        mov ax, 4C00h
        int 21h

; AX: the BIOS tick count's low word.
now:    push es
        mov ax, 40h
        mov es, ax
        mov ax, [es:6Ch]
        pop es
        ret

dot:    cmp byte [printer], 'b'
        je .bios
        mov dl, '.'
        mov ah, 02h
        int 21h
        ret
.bios:  mov ax, 0E2Eh
        mov bx, 0007h
        int 10h
        ret

check:  mov al, [checker]
        cmp al, 's'
        je .status
        cmp al, 'c'
        je .direct
        mov ah, 01h
        int 16h
        ret
.status:
        mov ah, 0Bh
        int 21h
        ret
.direct:
        mov ah, 06h
        mov dl, 0FFh
        int 21h
        ret

; Prints AX in decimal.
decimal:
        mov bx, 10
        xor cx, cx
.digit: xor dx, dx
        div bx
        push dx
        inc cx
        test ax, ax
        jnz .digit
.out:   pop dx
        add dl, '0'
        mov ah, 02h
        int 21h
        loop .out
        ret

printed db 0Dh, 0Ah, 'print ticks $'
idled   db ' idle turns $'
crlf    db 0Dh, 0Ah, '$'
printer db 0
checker db 0
start   dw 0
took    dw 0
