; keywait.com: waits for a key through the BIOS keyboard service (interrupt 16h), then ends.
; Built by borvik-bench with nasm -f bin; DOSBox's idle cost next to the game's start menu.
        org     100h
        mov     ah, 0           ; wait for a key and take it
        int     16h
        mov     ax, 4C00h
        int     21h
