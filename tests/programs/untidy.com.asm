; A .COM program that leaves what DOS must tidy when it ends: its own
; Ctrl-Break and critical-error handlers, a file still open and a memory
; block still allocated. It first gives back what a .COM holds beyond 4 KB.
        org 100h
        mov ah, 4Ah             ; keep 4 KB
        mov bx, 100h
        int 21h
        mov ax, 2523h
        mov dx, handler
        int 21h
        mov ax, 2524h
        int 21h
        mov ax, 3D00h           ; open itself for reading
        mov dx, own_name
        int 21h
        jc failed
        mov ah, 48h
        mov bx, 10h
        int 21h
        jc failed
        mov ax, 4C00h
        int 21h
failed: mov ax, 4C01h
        int 21h
handler:
        iret
own_name db 'UNTIDY.COM', 0
