; An MZ executable with a relocated segment reference: the message lives in
; a segment of its own, which only the loader's fix-up makes DS reach. It
; prints the message, then the command tail DOS put in its PSP, and exits
; with code 7.
        bits 16
        org 0
%include "mz_header.inc"
        ; One relocation; 16 paragraphs of stack at least, all memory wanted.
        MZ_HEADER 1, 16, 0FFFFh, 100h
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
