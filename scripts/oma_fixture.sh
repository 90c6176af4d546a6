# make_oma FILE PAYLOAD_BYTES: an OMA file of the original layout for scripts —
# a 1,024-byte ea3 tag holding nothing (its size, 1,014, in the synchsafe
# bytes 6-9, so that other readers find the header too), the EA3 header at
# 1,024 with linear PCM, then a random payload from offset 1,120. Sourced.
make_oma() {
    { oma_pcm_header; head -c "$2" /dev/urandom; } >"$1"
}

# The 1,120 bytes before the samples, as make_oma writes them.
oma_pcm_header() {
    printf 'ea3\003\000\000\000\000\007\166'; head -c 1014 /dev/zero
    printf 'EA3\003\000\140\377\377'; head -c 24 /dev/zero
    printf '\004\000\051\000'; head -c 60 /dev/zero
}
