; A resident program in machine code: it hooks the BIOS keyboard service
; (interrupt 16h), counts the calls that pass through it and chains on to
; the handler it found. Run again, it finds its resident copy through its own
; function E0h and reports the count instead of loading twice.
        org 100h
start:  jmp install

previous dd 0
calls   dw 0

handler:
        cmp ah, 0E0h
        jne pass
        mov ax, 'OK'
        mov bx, [cs:calls]
        iret
pass:   inc word [cs:calls]
        jmp far [cs:previous]
resident_end:

install:
        mov ah, 0E0h
        xor bx, bx
        int 16h
        cmp ax, 'OK'
        je loaded
        mov ax, 3516h           ; the handler before ours
        int 21h
        mov [previous], bx
        mov [previous + 2], es
        mov ax, 2516h
        mov dx, handler
        int 21h
        mov ah, 09h
        mov dx, installed
        int 21h
        mov dx, (resident_end - start + 100h + 15) / 16
        mov ax, 3100h
        int 21h

loaded: mov ax, bx              ; the count, in decimal
        mov cx, 10
        mov di, digits + 5
convert:
        xor dx, dx
        div cx
        add dl, '0'
        dec di
        mov [di], dl
        test ax, ax
        jnz convert
        mov ah, 09h
        mov dx, already
        int 21h
        mov dx, di
        int 21h
        mov ax, 4C00h
        int 21h

installed db 'TSR resident on interrupt 16h', 0Dh, 0Ah, '$'
already   db 'TSR already resident, calls seen: $'
digits    db '00000', 0Dh, 0Ah, '$'
