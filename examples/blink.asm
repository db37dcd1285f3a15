; Blinks a LED on RC3 of a PIC16F1459, placed after the 512-word USB boot loader.
; Build: gpasm -p p16f1459 -o blink.hex blink.asm
; The boot loader owns the configuration words; this program sets none.

        #include <p16f1459.inc>
        errorlevel -302         ; banksel is used before every bank change

delay1  equ     0x70            ; common RAM, reachable from every bank
delay2  equ     0x71
delay3  equ     0x72

        org     0x200           ; where the boot loader starts the application
        goto    start

        org     0x204           ; interrupt vector as the boot loader passes it on
        retfie

start:
        banksel ANSELC
        bcf     ANSELC, ANSC3   ; RC3 digital
        banksel TRISC
        bcf     TRISC, TRISC3   ; RC3 output
        banksel LATC
        bcf     LATC, LATC3

loop:
        movlw   b'00001000'
        xorwf   LATC, f         ; toggle RC3
        call    delay
        goto    loop

; About a quarter of a second at 12 MIPS (48 MHz from the USB clock set-up):
; 16 x 256 x 256 passes of a three-cycle loop.
delay:
        movlw   d'16'
        movwf   delay3
outer:
        clrf    delay2
middle:
        clrf    delay1
inner:
        decfsz  delay1, f
        goto    inner
        decfsz  delay2, f
        goto    middle
        decfsz  delay3, f
        goto    outer
        return

        end
