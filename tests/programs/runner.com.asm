; A .COM program that runs code of its own as a program, the way DOS 2's
; DEBUG runs its debuggee: its terminate address (int 22h) points at its own
; code, so the ends of that code come back to it while its EXEC stays.
;
; First with a child PSP (55h) current that opens a file, allocates memory
; and ends with 4Ch code 3; DOS closes and frees what that PSP holds. Then
; with its own PSP current, ended by INT 20h. Last it ends itself: with its
; parent current after those ends, 4Ch ends its run.
        org 100h
        mov ah, 4Ah             ; keep 4 KB
        mov bx, 100h
        int 21h
        mov [stack], sp
        mov ax, 2522h
        mov dx, back
        int 21h
        mov ah, 55h             ; a child PSP in its own memory, made current
        mov dx, cs
        add dx, 0E0h
        int 21h
        mov ax, 3D00h           ; the child opens a file...
        mov dx, own_name
        int 21h
        jc failed
        mov ah, 48h             ; ...and allocates a block
        mov bx, 10h
        int 21h
        jc failed
        mov ax, 4C03h
        int 21h
failed: mov ax, 4C01h
        int 21h

back:   mov ax, cs              ; the stack is whatever the ended code had
        mov ds, ax
        mov ss, ax
        mov sp, [stack]
        inc byte [ends]
        cmp byte [ends], 1
        jne second
        mov ah, 4Dh             ; the child's exit code
        int 21h
        cmp ax, 0003h
        jne wrong
        mov ah, 50h             ; its own PSP current, then an INT 20h
        mov bx, cs
        int 21h
        int 20h
second: cmp byte [ends], 2
        jne wrong
        mov ah, 9
        mov dx, done
        int 21h
        mov ax, 4C00h
        int 21h
wrong:  mov ah, 9
        mov dx, lost
        int 21h
        mov ax, 4C02h
        int 21h

own_name db 'RUNNER.COM', 0
done    db 'Terminate address reached twice', 13, 10, '$'
lost    db 'Terminate address reached out of order', 13, 10, '$'
stack   dw 0
ends    db 0
