; tickpoll.com: polls the BIOS tick count at 0040:006Ch in a tight loop, for ever.
; Built by borvik-bench with nasm -f bin; DOSBox's cost of a busy wait next to the game's help page.
        org     100h
        mov     ax, 40h
        mov     es, ax
next:   mov     ax, [es:6Ch]
same:   cmp     ax, [es:6Ch]    ; until the timer interrupt counts the next tick
        je      same
        inc     word [ticks]
        jmp     next
ticks:  dw      0
