# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DIN=ReadmeP.txt -DOUT=ReadmeP.html -P PerukaHelpPage.cmake
# The help as a web page: the UTF-8 text as it stands, its encoding declared,
# so that whatever program the desktop opens it with shows the Japanese
# right (a plain text file leaves the encoding to the program's guess).
file(READ "${IN}" text)
string(REPLACE "&" "&amp;" text "${text}")
string(REPLACE "<" "&lt;" text "${text}")
string(REPLACE ">" "&gt;" text "${text}")
file(WRITE "${OUT}.tmp" "<!DOCTYPE html>
<html lang=\"ja\">
<head>
<meta charset=\"utf-8\">
<title>ペルカ ヘルプ</title>
<style>pre { white-space: pre-wrap; font-family: monospace; }</style>
</head>
<body>
<pre>${text}</pre>
</body>
</html>
")
file(RENAME "${OUT}.tmp" "${OUT}")
