# make_oma FILE PAYLOAD_BYTES: an OMA(PCM) file for scripts — the three
# signatures in a 1120-byte header, then a random payload. Sourced.
make_oma() {
    {
        printf 'ea3\003'; head -c 1020 /dev/zero
        printf 'EA3\003'; head -c 28 /dev/zero
        printf '\004\000\051\000'; head -c 60 /dev/zero
        head -c "$2" /dev/urandom
    } >"$1"
}
