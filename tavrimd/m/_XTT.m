%XTT ; tavrimd: run by every client after it connects and set its context
 ; Notes when the session began; changes nothing in the database.
 S %XTT=$H
 Q
