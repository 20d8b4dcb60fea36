# Text generator of the delta benchmark.
#   awk -v seed=S -v lines=N -f gen.awk /dev/null    a new text of N lines
#   awk -v seed=S -v edits=E -f gen.awk FILE         FILE with E lines edited
# An edit replaces, inserts or removes one line at a random place.
function word(   w) {
    w = int(rand() * 9973)
    return sprintf("%s%d", substr("alphabetagammadeltaepsilonzetaetathetaiotakappa", 1 + int(rand() * 30), 3 + int(rand() * 6)), w)
}
function text_line(   s, k, n) {
    n = 4 + int(rand() * 6)
    s = sprintf("%6d:", int(rand() * 1000000))
    for (k = 0; k < n; k++)
        s = s " " word()
    return s
}
BEGIN { srand(seed) }
{ line[NR] = $0 }
END {
    if (lines > 0) {
        for (i = 1; i <= lines; i++)
            print text_line()
        exit
    }
    n = NR
    for (e = 0; e < edits; e++) {
        at = 1 + int(rand() * n)
        kind = int(rand() * 3)
        if (kind == 0) {
            line[at] = text_line()
        } else if (kind == 1) {
            for (i = n; i >= at; i--)
                line[i + 1] = line[i]
            line[at] = text_line()
            n++
        } else if (n > 1) {
            for (i = at; i < n; i++)
                line[i] = line[i + 1]
            delete line[n]
            n--
        }
    }
    for (i = 1; i <= n; i++)
        print line[i]
}
