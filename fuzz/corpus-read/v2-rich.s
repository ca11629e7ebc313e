songheader:
  dc.b 11
  dc.b 3
  dc.b 3
  dc.b 2
  dc.b 9
  dc.b 5

wavetbl:
  dc.b $41,$21,$ff,$81,$41,$ff,$81,$41
  dc.b $92,$c0,$e0

notetbl:
  dc.b $00,$80,$02,$30,$00,$00,$30,$00
  dc.b $00,$10,$04

pulsetimetbl:
  dc.b $80,$20,$ff

pulsespdtbl:
  dc.b $08,$70,$02

filttimetbl:
  dc.b $91,$10,$ff

filtspdtbl:
  dc.b $40,$08,$00

cmdad:
  dc.b $09,$22

cmdsr:
  dc.b $00,$a8

cmdwavepos:
  dc.b $01,$07,$04,$00,$02,$00,$00,$00
  dc.b $0b

cmdpulsepos:
  dc.b $01,$00,$01,$00,$00,$01,$00,$00
  dc.b $00

cmdfiltpos:
  dc.b $01,$00,$00,$00,$00,$00,$01,$00
  dc.b $00

patttbllo:
  dc.b <patt1
  dc.b <patt2
  dc.b <patt3
  dc.b <patt4
  dc.b <patt5
patttblhi:
  dc.b >patt1
  dc.b >patt2
  dc.b >patt3
  dc.b >patt4
  dc.b >patt5
tracks:
  dc.w track0
  dc.b 0
  dc.b 8
  dc.b 12
  dc.w track1
  dc.b 0
  dc.b 3
  dc.b 7
patt1:
  dc.b $31,$01,$fc,$34,$ff,$0a,$06,$39
  dc.b $02,$04,$04,$3d,$89,$00

patt2:
  dc.b $06,$fc,$04,$85,$ff,$04,$86,$04
  dc.b $87,$04,$08,$b8,$fc,$00

patt3:
  dc.b $45,$02,$fe,$46,$49,$01,$4a,$00

patt4:
  dc.b $31,$01,$fa,$34,$ff,$0a,$06,$39
  dc.b $02,$04,$04,$3d,$89,$00

patt5:
  dc.b $45,$02,$ff,$46,$49,$01,$4a,$00

track0:
  dc.b $01,$02,$02,$02,$f2,$03,$00,$00
  dc.b $02,$03,$00,$08,$f7,$03,$04,$00
  dc.b $0c

track1:
  dc.b $05,$00,$00,$01,$01,$00,$04,$02
  dc.b $00,$07

