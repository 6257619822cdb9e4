TAVRIMJ ; tavrimd: a write is in the journal file on disk before its reply
 Q
 ;
MARK() ; the journal bytes this process has written so far, of all regions
 ; Any update (SET, KILL, MERGE, $INCREMENT, a commit) adds to it; reads do not.
 N Z
 ZSHOW "T":Z   ; the totals of ZSHOW "G" only: half the work
 Q +$P($P($G(Z("G",0)),",JBB:",2),",")
 ;
HARDEN() ; writes the journal buffers out and syncs the journal files (fsync)
 ; A global reference first: a process that has not opened the region yet
 ; (tavrimd load after mupip load) would flush nothing.
 ; Only the regions this process has open (ZSHOW "G" lists those): naming
 ; another would open it, and a connection process may not open the hashes' one.
 N D,Z,I,R S D=$D(^%tavrimd)
 ZSHOW "G":Z
 S I="" F  S I=$O(Z("G",I)) Q:I=""  S R=$P($P(Z("G",I),",REG:",2),",") I R'="",R'="*" VIEW "JNLFLUSH":R
 Q
