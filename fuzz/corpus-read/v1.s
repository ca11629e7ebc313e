songheader:
  dc.b 15
  dc.b 3
  dc.b 2
  dc.b 8
  dc.b 8
  dc.b 3

wavetbl:
  dc.b $41,$21,$ff,$81,$81,$81,$41,$21
  dc.b $90,$90,$90,$ff,$dd,$e0,$e0

notetbl:
  dc.b $00,$0c,$00,$10,$10,$10,$00,$0c
  dc.b $03,$07,$00,$09,$20,$10,$14

pulsetimetbl:
  dc.b $80,$3c,$ff

pulsespdtbl:
  dc.b $08,$df,$02

filttimetbl:
  dc.b $a0,$ff

filtspdtbl:
  dc.b $30,$00

cmdad:
  dc.b $09,$00,$09,$00,$00,$00,$00,$00

cmdsr:
  dc.b $00,$00,$00,$00,$00,$10,$00,$00

cmdwavepos:
  dc.b $01,$04,$07,$00,$0d,$00,$0e,$0f

cmdpulsepos:
  dc.b $01,$00,$01,$00,$00,$00,$00,$00

cmdfiltpos:
  dc.b $01,$00,$01,$01,$00,$00,$00,$00

patttbllo:
  dc.b <patt1
  dc.b <patt2
  dc.b <patt3
patttblhi:
  dc.b >patt1
  dc.b >patt2
  dc.b >patt3
tracks:
  dc.w track0
  dc.b 0
  dc.b 3
  dc.b 6
patt1:
  dc.b $31,$01,$fc,$34,$ff,$39,$87,$f9
  dc.b $3d,$03,$fc,$0a,$00

patt2:
  dc.b $06,$f6,$04,$84,$f0,$04,$85,$fc
  dc.b $04,$06,$19,$88,$00

patt3:
  dc.b $44,$fc,$00

track0:
  dc.b $01,$00,$00,$02,$00,$03,$03,$00
  dc.b $06

