; retrace.com: mode 13h, then for ever: wait for the start of a vertical retrace and copy a
; 64,000-byte picture from memory to the screen, changing a byte of it each time.
; Built by borvik-bench with nasm -f bin; DOSBox's cost next to a room of the game at 70 Hz.
        org     100h
        mov     ax, 13h
        int     10h
        mov     bx, cs
        add     bx, 1000h       ; the picture: the 64 KB after the program's own
        mov     es, bx
        xor     di, di
        mov     cx, 64000
fill:   mov     ax, di
        xor     al, ah
        stosb
        loop    fill
frame:  mov     dx, 3DAh
busy:   in      al, dx          ; out of a retrace that is still going on
        test    al, 8
        jnz     busy
idle:   in      al, dx          ; then into the next one
        test    al, 8
        jz      idle
        push    ds
        mov     ds, bx
        mov     ax, 0A000h
        mov     es, ax
        xor     si, si
        xor     di, di
        mov     cx, 32000
        cld
        rep     movsw
        pop     ds
        mov     es, bx          ; a byte of the picture changes, further on each time
        mov     di, [spot]
        inc     byte [es:di]
        add     di, 321
        cmp     di, 64000
        jb      keep
        sub     di, 64000
keep:   mov     [spot], di
        jmp     frame
spot:   dw      0
