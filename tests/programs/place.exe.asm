; An MZ executable that reports where DOS put it. Its header asks for no
; extra memory at all (minimum and maximum both 0), which loads it high: the
; load module at the top of its block, the PSP at the block's start. Tests
; patch the two words for the ordinary placements.
;
; It writes PLACE.DAT, ten words: CS, DS, ES, SS and SP as it started, the
; two segments the loader relocated (one in its code, one a word in its
; data), the memory end in its PSP, the size in its PSP's memory control
; block, and the current PSP (function 51h); then shows CS, PSP and memory
; end in hex and exits with 0 (1 when the file could not be written).
        bits 16
        org 0
%include "mz_header.inc"
        ; Two relocations; no extra memory at all, so it is loaded high.
        MZ_HEADER 2, 0, 0, stack_top - stack
        dw fixup + 1 - image, 0
        dw code_segment - data, (data - image) / 16
        align 16, db 0

image:
start:
        ; What DOS set, before anything changes it.
        mov bp, sp
        mov bx, ds
        mov dx, es
        mov cx, ss
fixup:  mov ax, (data - image) / 16     ; the loader adds the load segment
        mov ds, ax
        mov [seen_data - data], ax
        mov [seen_sp - data], bp
        mov [seen_ds - data], bx
        mov [seen_es - data], dx
        mov [seen_ss - data], cx
        mov ax, cs
        mov [seen_cs - data], ax
        mov ax, [code_segment - data]
        mov [seen_code - data], ax
        mov es, bx
        mov ax, [es:2]                  ; the PSP's memory end
        mov [seen_end - data], ax
        dec bx
        mov es, bx
        mov ax, [es:3]                  ; the block's size in its MCB
        mov [seen_size - data], ax
        mov ah, 51h
        int 21h
        mov [seen_current - data], bx

        mov ah, 3Ch
        xor cx, cx
        mov dx, file_name - data
        int 21h
        jc failed
        mov bx, ax
        mov ah, 40h
        mov cx, record_end - record
        mov dx, record - data
        int 21h
        jc failed
        mov ah, 3Eh
        int 21h

        mov si, cs_text - data
        mov ax, [seen_cs - data]
        call show
        mov si, psp_text - data
        mov ax, [seen_ds - data]
        call show
        mov si, end_text - data
        mov ax, [seen_end - data]
        call show
        mov ah, 09h
        mov dx, line_end - data
        int 21h
        mov ax, 4C00h
        int 21h
failed: mov ax, 4C01h
        int 21h

; The $-ended label at DS:SI, then AX as four hex digits.
show:   push ax
        mov ah, 09h
        mov dx, si
        int 21h
        pop ax
        mov cx, 4
.digit: rol ax, 4
        push ax
        and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe .put
        add al, 'A' - '9' - 1
.put:   mov dl, al
        mov ah, 02h
        int 21h
        pop ax
        loop .digit
        ret

        align 16, db 0
data:
record:
seen_cs dw 0
seen_ds dw 0
seen_es dw 0
seen_ss dw 0
seen_sp dw 0
seen_data dw 0
seen_code dw 0
seen_end dw 0
seen_size dw 0
seen_current dw 0
record_end:
code_segment dw 0               ; the loader adds the load segment
file_name db 'PLACE.DAT', 0
cs_text db 'CS $'
psp_text db ' PSP $'
end_text db ' end $'
line_end db 0Dh, 0Ah, '$'
        ; The stack is part of the module: a program loaded high has no
        ; memory above it.
        align 16, db 0
stack:
        times 256 db 0
stack_top:
file_end:
