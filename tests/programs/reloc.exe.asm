; An MZ executable with a relocated segment reference: the message lives in
; a segment of its own, which only the loader's fix-up makes DS reach. It
; prints the message, then the command tail DOS put in its PSP, and exits
; with code 7.
        bits 16
        org 0
header:
        db 'MZ'
        dw (file_end - header) % 512    ; bytes on the last page
        dw (file_end - header + 511) / 512
        dw 1                    ; relocations
        dw (image - header) / 16
        dw 16                   ; minimum extra paragraphs: the stack
        dw 0FFFFh               ; maximum
        dw (stack - image) / 16 ; SS, relative to the load segment
        dw 100h                 ; SP
        dw 0                    ; checksum
        dw start - image        ; IP
        dw 0                    ; CS, relative to the load segment
        dw relocations - header
        dw 0                    ; overlay
relocations:
        dw fixup + 1 - image, 0
        align 16, db 0

image:
start:
fixup:  mov ax, (data - image) / 16     ; the loader adds the load segment
        mov ds, ax
        mov ah, 09h
        mov dx, message - data
        int 21h
        ; The tail, through handle 1: length at ES:80h, text from ES:81h.
        mov cl, [es:80h]
        xor ch, ch
        mov dx, 81h
        push es
        pop ds
        mov bx, 1
        mov ah, 40h
        int 21h
        mov ax, 4C07h
        int 21h
        align 16, db 0
data:
message db 'Relocated data segment reached:$'
        align 16, db 0
stack:
file_end:
