TAVRIMJ ; tavrimd: a write is in the journal file on disk before its reply
 Q
 ;
MARK() ; the journal bytes this process has written so far, of all regions
 ; Any update (SET, KILL, MERGE, $INCREMENT, a commit) adds to it; reads do not.
 N Z
 ZSHOW "T":Z   ; the totals of ZSHOW "G" only: half the work
 Q +$P($P($G(Z("G",0)),",JBB:",2),",")
 ;
HARDEN() ; writes the journal buffers out and syncs the journal file (fsync)
 ; A global reference first: a process that has not opened the region yet
 ; (tavrimd load after mupip load) would flush nothing.
 N D S D=$D(^%tavrimd)
 VIEW "JNLFLUSH"
 Q
