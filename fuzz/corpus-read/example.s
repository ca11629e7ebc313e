songheader:
  dc.b 32
  dc.b 10
  dc.b 6
  dc.b 10
  dc.b 12
  dc.b 21

wavetbl:
  dc.b $41,$96,$dc,$21,$21,$ff,$41,$41
  dc.b $41,$ff,$41,$41,$41,$ff,$81,$41
  dc.b $41,$41,$40,$ff,$81,$41,$81,$81
  dc.b $80,$ff,$81,$80,$ff,$db,$e0,$e0

notetbl:
  dc.b $00,$00,$20,$0c,$00,$00,$00,$03
  dc.b $07,$07,$00,$04,$07,$0b,$bc,$a0
  dc.b $9a,$94,$90,$00,$cc,$a8,$c8,$c4
  dc.b $c0,$00,$dc,$dc,$00,$40,$60,$c0

pulsetimetbl:
  dc.b $80,$20,$20,$ff,$80,$40,$40,$ff
  dc.b $80,$ff

pulsespdtbl:
  dc.b $04,$40,$bf,$02,$08,$df,$20,$06
  dc.b $08,$00

filttimetbl:
  dc.b $92,$20,$ff,$92,$40,$ff

filtspdtbl:
  dc.b $60,$ff,$00,$20,$02,$00

cmdad:
  dc.b $09,$08,$00,$00,$00,$00,$00,$00
  dc.b $09,$08

cmdsr:
  dc.b $9a,$6a,$c8,$f8,$f8,$80,$c8,$00
  dc.b $9c,$6a

cmdwavepos:
  dc.b $01,$04,$07,$0f,$15,$1b,$0b,$1e
  dc.b $01,$04,$1f,$20

cmdpulsepos:
  dc.b $01,$00,$05,$09,$09,$00,$05,$00
  dc.b $01,$00,$00,$00

cmdfiltpos:
  dc.b $00,$01,$00,$00,$00,$00,$00,$00
  dc.b $00,$04,$00,$00

patttbllo:
  dc.b <patt1
  dc.b <patt2
  dc.b <patt3
  dc.b <patt4
  dc.b <patt5
  dc.b <patt6
  dc.b <patt7
  dc.b <patt8
  dc.b <patt9
  dc.b <patt10
  dc.b <patt11
  dc.b <patt12
  dc.b <patt13
  dc.b <patt14
  dc.b <patt15
  dc.b <patt16
  dc.b <patt17
  dc.b <patt18
  dc.b <patt19
  dc.b <patt20
  dc.b <patt21
patttblhi:
  dc.b >patt1
  dc.b >patt2
  dc.b >patt3
  dc.b >patt4
  dc.b >patt5
  dc.b >patt6
  dc.b >patt7
  dc.b >patt8
  dc.b >patt9
  dc.b >patt10
  dc.b >patt11
  dc.b >patt12
  dc.b >patt13
  dc.b >patt14
  dc.b >patt15
  dc.b >patt16
  dc.b >patt17
  dc.b >patt18
  dc.b >patt19
  dc.b >patt20
  dc.b >patt21
tracks:
  dc.w track0
  dc.b 0
  dc.b 8
  dc.b 16
  dc.w track1
  dc.b 0
  dc.b 6
  dc.b 12
  dc.w track2
  dc.b 0
  dc.b 3
  dc.b 6
patt1:
  dc.b $49,$04,$ea,$48,$48,$48,$f6,$49
  dc.b $05,$fc,$48,$00

patt2:
  dc.b $49,$04,$f6,$49,$06,$49,$05,$49
  dc.b $06,$49,$04,$48,$49,$05,$49,$06
  dc.b $00

patt3:
  dc.b $49,$04,$f6,$49,$06,$49,$05,$49
  dc.b $06,$49,$05,$48,$fc,$48,$48,$49
  dc.b $04,$49,$05,$48,$00

patt4:
  dc.b $43,$02,$f0,$42,$5a,$f6,$42,$3e
  dc.b $42,$38,$fc,$0a,$3a,$f0,$3a,$52
  dc.b $f6,$3a,$38,$3a,$48,$fc,$0a,$00

patt5:
  dc.b $49,$02,$f0,$48,$60,$f6,$48,$46
  dc.b $48,$3e,$fc,$0a,$3e,$f0,$3e,$56
  dc.b $f6,$3e,$42,$46,$4c,$fc,$0a,$00

patt6:
  dc.b $5b,$03,$ea,$0a,$f6,$5a,$06,$0a
  dc.b $5a,$0a,$53,$07,$06,$0a,$52,$06
  dc.b $0a,$52,$0a,$00

patt7:
  dc.b $49,$07,$ea,$0a,$f6,$48,$06,$0a
  dc.b $48,$0a,$56,$06,$0a,$56,$06,$0a
  dc.b $56,$0a,$00

patt8:
  dc.b $73,$01,$f0,$78,$80,$f6,$7c,$78
  dc.b $68,$73,$8b,$79,$01,$d2,$76,$f6
  dc.b $72,$6e,$fc,$19,$8c,$0a,$f6,$00

patt9:
  dc.b $81,$01,$f0,$7c,$78,$f6,$7c,$80
  dc.b $86,$ea,$7c,$04,$88,$bf,$8c,$f6
  dc.b $0a,$6f,$01,$77,$8b,$00

patt10:
  dc.b $49,$04,$fa,$49,$06,$48,$48,$49
  dc.b $04,$49,$06,$49,$05,$48,$00

patt11:
  dc.b $81,$01,$e2,$7c,$78,$76,$78,$76
  dc.b $73,$09,$0a,$00

patt12:
  dc.b $43,$02,$c2,$3a,$3f,$0a,$43,$02
  dc.b $d2,$0a,$f2,$00

patt13:
  dc.b $5b,$03,$f2,$0a,$fa,$5a,$06,$0a
  dc.b $5a,$0a,$53,$07,$06,$0a,$52,$06
  dc.b $0a,$52,$0a,$00

patt14:
  dc.b $43,$02,$f6,$42,$5a,$fa,$42,$3e
  dc.b $42,$38,$fe,$0a,$3a,$f6,$3a,$52
  dc.b $fa,$3a,$38,$3a,$48,$fe,$0a,$00

patt15:
  dc.b $49,$04,$fa,$49,$06,$49,$05,$49
  dc.b $06,$49,$04,$48,$49,$05,$49,$06
  dc.b $00

patt16:
  dc.b $49,$07,$f2,$0a,$fa,$48,$06,$0a
  dc.b $48,$0a,$56,$06,$0a,$56,$06,$0a
  dc.b $56,$0a,$00

patt17:
  dc.b $49,$02,$f6,$48,$60,$fa,$48,$46
  dc.b $48,$3e,$fe,$0a,$3e,$f6,$3e,$56
  dc.b $fa,$3e,$42,$46,$4c,$fe,$0a,$00

patt18:
  dc.b $49,$04,$fa,$49,$06,$49,$05,$49
  dc.b $06,$49,$05,$48,$fe,$48,$48,$49
  dc.b $04,$49,$05,$48,$00

patt19:
  dc.b $73,$01,$f6,$78,$80,$fa,$7c,$78
  dc.b $68,$73,$8b,$79,$01,$e2,$76,$fa
  dc.b $72,$6e,$fe,$19,$8c,$0a,$fa,$00

patt20:
  dc.b $81,$01,$f6,$7c,$78,$fa,$7c,$80
  dc.b $86,$f2,$7c,$04,$88,$bf,$8c,$fa
  dc.b $0a,$6f,$01,$77,$8b,$00

patt21:
  dc.b $49,$04,$f2,$49,$06,$49,$05,$49
  dc.b $06,$49,$05,$48,$fa,$48,$48,$49
  dc.b $04,$49,$05,$48,$00

track0:
  dc.b $06,$07,$08,$09,$08,$09,$00,$02
  dc.b $04,$05,$04,$05,$04,$05,$00,$0a
  dc.b $01,$02,$02,$03,$02,$02,$02,$03
  dc.b $02,$02,$02,$03,$00,$14

track1:
  dc.b $0d,$10,$13,$14,$00,$00,$0e,$11
  dc.b $0e,$11,$00,$06,$0a,$0f,$0f,$12
  dc.b $0f,$0f,$0f,$12,$00,$0c

track2:
  dc.b $0b,$00,$00,$0c,$00,$03,$15,$15
  dc.b $00,$06

