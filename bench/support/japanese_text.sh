# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the benchmark scripts: japanese_text SIZE FILE writes SIZE
# bytes of Japanese-like Shift-JIS text (kanji and hiragana pairs, ASCII
# words, punctuation, CR LF line ends), the same text for the same size.
japanese_text() {
  perl -e '
    srand(7);
    my ($size, $out) = @ARGV;
    open(my $fh, ">:raw", $out) or die "$out: $!";
    my $text = "";
    while (length($text) < $size) {
      my $r = int(rand(100));
      if ($r < 55)    { $text .= chr(0x88 + int(rand(0x18))) . chr(0x40 + int(rand(0x3F))); }
      elsif ($r < 75) { $text .= "\x82" . chr(0x9F + int(rand(0x53))); }
      elsif ($r < 92) { $text .= chr(0x61 + int(rand(26))); }
      elsif ($r < 97) { $text .= "\x81\x41"; }
      else            { $text .= "\r\n"; }
    }
    print $fh substr($text, 0, $size);
  ' "$1" "$2"
}
