; A diskette boot sector that writes a known text to the first serial port
; and ends the virtual machine through the isa-debug-exit device at port
; F4h (exit status (10h << 1) | 1 = 33). Bytes 3-61 are left for a FAT12
; BIOS parameter block, so that mformat -B keeps the code and adds the
; diskette's parameters.
;   nasm -f bin -o serial_boot.bin serial_boot.asm
bits 16
org 0x7C00

        jmp short start
        nop
        times 62 - ($ - $$) db 0

start:
        cli
        xor ax, ax
        mov ds, ax
        mov ss, ax
        mov sp, 0x7C00
        mov si, text
        mov dx, 0x3F8
.next:
        lodsb
        test al, al
        jz .done
        out dx, al
        jmp .next
.done:
        mov dx, 0xF4
        mov al, 0x10
        out dx, al
.halt:
        hlt
        jmp .halt

text    db "QOR ARVESTA RECOVERY BOOT OK", 13, 10, 0

        times 510 - ($ - $$) db 0
        dw 0xAA55
