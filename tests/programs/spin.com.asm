; Runs away for good with interrupts on: only the keyboard's Ctrl+Alt+Del
; gets the PC back.
        org 100h
        mov ah, 09h
        mov dx, message
        int 21h
        sti
forever:
        inc ax
        jmp forever
message db 'spinning', 0Dh, 0Ah, '$'
