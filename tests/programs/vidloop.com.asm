; Turns a counter in the screen's top right corner until Q is pressed,
; keeping known values in its registers and in its memory meanwhile, then
; says whether they are still what it put there. A phone number on screen
; gives a dialer something to find.
        org 100h
        mov ah, 09h
        mov dx, banner
        int 21h
        mov ax, 0B800h
        mov es, ax
        mov si, 1234h
        mov di, 5678h
        mov bp, 9ABCh
        mov word [mark], 0DEF0h
        xor cx, cx
turn:   inc cx
        mov al, cl
        and al, 0Fh
        add al, 'A'
        mov ah, 1Eh
        mov [es:2*79], ax       ; row 1, column 80
        mov ah, 01h
        int 16h
        jz turn
        xor ah, ah
        int 16h
        or al, 20h
        cmp al, 'q'
        jne turn
        mov dx, changed
        cmp si, 1234h
        jne report
        cmp di, 5678h
        jne report
        cmp bp, 9ABCh
        jne report
        cmp word [mark], 0DEF0h
        jne report
        mov ax, es
        cmp ax, 0B800h
        jne report
        mov dx, intact
report: mov ah, 09h
        int 21h
        mov ax, 4C00h
        int 21h
banner  db 'Loop running. Call 555-1234 for help. Press Q to stop.', 0Dh, 0Ah, '$'
intact  db 'registers and memory intact', 0Dh, 0Ah, '$'
changed db 'registers or memory changed', 0Dh, 0Ah, '$'
mark    dw 0
