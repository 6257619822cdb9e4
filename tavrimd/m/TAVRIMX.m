TAVRIMX ; tavrimd: the connection process's side of a client's requests
 Q
 ;
INIT() ; once per process: output without line breaks of its own
 U $P:(NOWRAP)
 Q
 ;
XEC(LINE,TMO,ERR) ; runs one M line for the client: 1 when it ran, 2 when it failed (ERR = $ZSTATUS)
 ; What the line writes goes to $PRINCIPAL, which the server reads back.
 ; An error ends the line, rolls back a transaction it left open and
 ; returns here, so the process stays usable for the next line.
 N $ETRAP,$ESTACK
 U $P
 S ERR=""
 S $ETRAP="S $ECODE="""" S $ZTIMEOUT=-1 TROLLBACK:$TLEVEL  ZGOTO "_$ZLEVEL_":XECERR^TAVRIMX"
 S $X=0
 S:TMO>0 $ZTIMEOUT=TMO
 X LINE
 ; ERR is set afresh: an argumentless KILL in the line may have removed it.
 S $ZTIMEOUT=-1,ERR=""
 D ZRO
 I $TLEVEL TROLLBACK  S ERR="1012,XEC^TAVRIMX,%TAVRIM-E-OPENTP, Offene Transaktion der Zeile zurückgerollt" Q 2
 Q 1
XECERR ; ERR is taken here, not in the trap: an exclusive NEW in the line
 ; hides it there, and the ZGOTO would bring back the hidden one.
 S $ZTIMEOUT=-1,ERR=$ZSTATUS
 D ZRO
 ; A restartable transaction left open makes the line's frame refuse to end.
 S:+ERR=150376082&(ERR[",XEC+") ERR="1012,XEC^TAVRIMX,%TAVRIM-E-OPENTP, Offene Transaktion der Zeile zurückgerollt"
 Q 2
 ;
ZRO ; $ZROUTINES as the server set it, whatever a line made of it: only our compiled routines
 N Z S Z=$ZTRNLNM("gtmroutines")
 S:Z'=""&($ZRO'=Z) $ZRO=Z
 Q
 ;
CLEAN() ; after a line that left this routine some other way (ZGOTO)
 S $ZTIMEOUT=-1
 TROLLBACK:$TLEVEL
 D ZRO
 U $P
 Q
 ;
STAMP(F,P,D,N,TMO,V) ; the program's stamp query S P0=$P($G(^PERS(F,P,3,D,N)),"´",1)  W P0, compiled
 ; The same node (numbers canonical as the line's literals are), the same
 ; local P0 and naked reference as the line leaves; V is what it writes.
 ; An error (the line limit included) ends it; the server then calls CLEAN.
 ; TMO 0: the line limit of the batch (TIMER) runs already.
 S:TMO>0 $ZTIMEOUT=TMO
 S P0=$P($G(^PERS(+F,+P,3,+D,N)),$C(194,180),1)
 S:TMO>0 $ZTIMEOUT=-1
 S V=P0
 Q
 ;
TIMER(TMO) ; the line limit for a batch of compiled lines (STAMP with TMO 0); -1: off
 S $ZTIMEOUT=TMO
 Q
 ;
CTX(F,L,P) ; the client's context, as its line S FIRMA=<digits>,FIL=<digits>,PERSONAL="..." sets it
 S FIRMA=+F,FIL=+L,PERSONAL=P
 Q
 ;
HASHKILL ; run by serve once the hashes are in their own store: none stays in the database
 N F,L S F=""
 F  S F=$O(^ParPersEdv(F)) Q:F=""  S L="" F  S L=$O(^ParPersEdv(F,L)) Q:L=""  K ^ParPersEdv(F,L,"PasswortHash")
 Q
 ;
REC(G,F,K) ; $DATA of a record G(F,K); G is a global name of the server's classes
 Q $D(@G@(F,K))
 ;
GET(G,F,K,P,V) ; V = the node G(F,K,P); 1 when it holds a value
 N D S D=$D(@G@(F,K,P))#10
 S V=$S(D:@G@(F,K,P),1:"")
 Q D
 ;
PUT(G,F,K,P,V) ; sets the node G(F,K,P)
 S @G@(F,K,P)=V
 Q
