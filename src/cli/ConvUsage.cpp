// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ConvUsage.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace peruka::conv {
namespace {

constexpr const char* kUsage =
    "usage: peruka-conv render MODE [-n COUNT] [-s KB] [-b INDEX] [-c] [FILE]\n"
    "       peruka-conv parse MODE [--literal | --lenient] [FILE]\n"
    "       peruka-conv divide [-n COUNT] [-s KB] [FILE]\n"
    "       peruka-conv find [-i] [-x] PATTERN [FILE]\n"
    "       peruka-conv replace [-i] [-x] [-c] [-o OUTPUT] PATTERN REPLACEMENT [FILE]\n"
    "       peruka-conv --help | --version\n"
    "\n"
    "render  writes block INDEX (default 0) of FILE in a notation, MODE text,\n"
    "        crystal, dump or binary (or 0 to 3), exactly as the editor shows it.\n"
    "        The file is divided as the editor divides it: -n COUNT blocks at\n"
    "        most (-1 all, 0 one block: the default), -s KB kilobytes a block\n"
    "        (1 to 256, default 16). Dump addresses are file offsets. -c writes\n"
    "        control bytes in the ~HEX~ notation too.\n"
    "parse   writes the bytes that committing FILE as edited text would store:\n"
    "        MODE text (the ~HEX~ notation decoded; not with --literal) or dump.\n"
    "        A dump with a malformed line, which the editor would not commit, is\n"
    "        refused naming the line (exit 1, nothing written); --lenient parses\n"
    "        it as far as it goes, as before the line.\n"
    "divide  writes one line per block: index, offset and size.\n"
    "find    writes the 0-based offset of every match of PATTERN (text in the\n"
    "        terminal's encoding, taken as Shift-JIS; with -x hexadecimal bytes)\n"
    "        as the editor's search going down finds them, never one that\n"
    "        starts on the second byte of a double-byte character. -i folds\n"
    "        a to z where they stand alone, never a character's second byte.\n"
    "        A character that Shift-JIS cannot hold is refused.\n"
    "replace writes FILE with every match of PATTERN replaced by REPLACEMENT\n"
    "        (both as find takes PATTERN; -x both hexadecimal bytes, and an empty\n"
    "        REPLACEMENT deletes), left to right, a match never overlapping the\n"
    "        one before; the replacement is not searched again. A match is what\n"
    "        find gives that does not end inside a character. -o OUTPUT writes\n"
    "        OUTPUT whole or not at all (OUTPUT may be FILE; its mode is kept)\n"
    "        instead of standard output, and then the number of replacements\n"
    "        goes to standard error (\"3 replaced\"), as it does with -c\n"
    "        (--count). FILE may be of any size. Exit status: 0 success (also\n"
    "        with no match), 1 an input or output error (OUTPUT untouched),\n"
    "        2 a usage error.\n"
    "\n"
    "FILE is standard input when absent or \"-\", at most 2147483645 bytes (what\n"
    "the block store holds; not for replace). Exit status: 0 success (find: a match), 1 no match\n"
    "(parse: a malformed dump), 2 a usage or file error (find may have written\n"
    "matches before it; output to the end of a regular file is cut back to what\n"
    "the file held before).\n";

// The same in Japanese, for a Japanese locale.
constexpr const char* kUsageJapanese =
    "使い方: peruka-conv render モード [-n 分割数] [-s KB] [-b 番号] [-c] [ファイル]\n"
    "        peruka-conv parse モード [--literal | --lenient] [ファイル]\n"
    "        peruka-conv divide [-n 分割数] [-s KB] [ファイル]\n"
    "        peruka-conv find [-i] [-x] パターン [ファイル]\n"
    "        peruka-conv replace [-i] [-x] [-c] [-o 出力] パターン 置換後 [ファイル]\n"
    "        peruka-conv --help | --version\n"
    "\n"
    "render  ファイルのブロック「番号」(省略時は 0) を、エディタが表示するとおりの\n"
    "        表示形式で書き出します。モードは text, crystal, dump, binary (または\n"
    "        0～3)。ファイルはエディタと同じように分けます: -n 最大のブロック数\n"
    "        (-1 全部、0 一つのブロック: 省略時)、-s 1ブロックの KB (1～256、\n"
    "        省略時は 16)。ダンプのアドレスはファイルの中の位置です。-c は制御文字の\n"
    "        バイトも ~HEX~ 表記で書きます。\n"
    "parse   ファイルを編集したテキストとして確定したときに入るバイトを書き出します:\n"
    "        モード text (~HEX~ 表記を戻します。--literal では戻しません) か dump。\n"
    "        エディタが確定しない正しくない行のあるダンプは、その行を示して断ります\n"
    "        (終了ステータス 1、何も書きません)。--lenient ではその行の前まで読みます。\n"
    "divide  ブロックごとに、番号、位置、大きさを1行に書き出します。\n"
    "find    パターン (端末の文字コードのテキストを Shift-JIS として。-x では16進数の\n"
    "        バイト) に一致する位置 (0 から数えます) を、エディタの下方向への検索が\n"
    "        見つけるとおりに書き出します。2バイト文字の2バイト目から始まる一致は\n"
    "        数えません。-i は1バイトの a～z と A～Z を区別しません (2バイト文字の\n"
    "        2バイト目は区別します)。Shift-JIS で表せない文字は断ります。\n"
    "replace ファイルの中のパターンに一致するところを、左から順に重ならないように\n"
    "        「置換後」のバイトに置き換えて書き出します (どちらも find のパターンと\n"
    "        同じに読みます。-x ではどちらも16進数のバイト。空の「置換後」は削除)。\n"
    "        置き換えたバイトはもう一度は検索しません。一致は find が見つけるもの\n"
    "        のうち、文字の途中で終わらないものです。-o 出力 では標準出力の代わりに\n"
    "        「出力」を全部書くか何も変えないかのどちらかで書き (「出力」はファイル\n"
    "        と同じでもよく、モードはそのまま)、置き換えた数を標準エラーに書きます\n"
    "        (\"3 replaced\")。-c (--count) でも書きます。ファイルの大きさに制限は\n"
    "        ありません。終了ステータス: 0 成功 (一致なしも)、1 入力か出力の誤り\n"
    "        (「出力」はそのまま)、2 使い方の誤り。\n"
    "\n"
    "ファイルがないか \"-\" のときは標準入力を読みます (2147483645 バイトまで: ブロックに\n"
    "入る大きさ)。終了ステータス: 0 成功 (find: 一致あり)、1 一致なし (parse: 正しく\n"
    "ないダンプ)、2 使い方かファイルの誤り (find はその前に一致を書き出していることが\n"
    "あります。普通のファイルの終わりに書いていたときは、そのファイルを書く前の長さに\n"
    "戻します)。\n";

} // namespace

// Reads the environment afresh at each call and returns a pointer to one of the two constants
// above. The characters live as long as the program, so the caller must neither free nor change
// them, and the result is never null. No setlocale call has to come first, because the variables
// are read directly.
const char* UsageText()
{
    // The order is the precedence POSIX gives these variables, and the first one with a value
    // settles the matter even when it is not Japanese: with LC_ALL=C and LANG=ja_JP.UTF-8 the loop
    // returns the English text and never looks at LANG. An empty value counts as unset, so LC_ALL=
    // with LANG=ja_JP.UTF-8 gives the Japanese one. Only the first two characters are compared; a
    // shorter value such as C simply differs at its first.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0')
            return std::strncmp(value, "ja", 2) == 0 ? kUsageJapanese : kUsage;
    }
    // Reached only when all three variables are unset or empty, as in a bare environment; English
    // is then the default.
    return kUsage;
}

// PERUKA_VERSION has to be a macro that expands to a string literal, because the compiler joins it
// to its neighbours; a number or a variable there would not compile. A const pointer at namespace
// scope is normally local to its file: the extern declaration in ConvUsage.h, included above, is
// what lets main.cpp link to this one, so that include must stay.
const char* const kVersion = "peruka-conv (Peruka) " PERUKA_VERSION "\n"
                             "Copyright (C) 2026-2027 Peruka developers\n"
                             "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                             "This is free software: you are free to change and redistribute it.\n"
                             "There is NO WARRANTY, to the extent permitted by law.\n";

} // namespace peruka::conv
