#!/bin/sh
# make_man.sh IMR VERSION INIT_SCRIPT: writes the manual page imr(1) to standard output
# from the program's own help texts, one section per subcommand, so the
# page always says what the program does.
set -eu
imr=$1
version=$2
init_script=$3

# Help text as roff without filling: backslashes doubled, lines that start
# with a dot or a quote kept as text.
verbatim() {
    printf '.nf\n'
    sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
    printf '.fi\n'
}

printf '.TH IMR 1 "" "imr %s" "User Commands"\n' "$version"
printf '.SH NAME\nimr \\- thumbnails, folder pages and image edits of the photo service\n'
printf '.SH SYNOPSIS\n.B imr\n.I SUBCOMMAND\n[\\fIARGUMENTS\\fR]\n.br\n.B imr --version\n'
printf '.SH DESCRIPTION\n'
"$imr" --help | verbatim
subcommands=$("$imr" --help | sed -n 's/^  \([a-z][a-z]*\)  .*/\1/p')
for sub in $subcommands; do
    printf '.SH "IMR %s"\n' "$(echo "$sub" | tr a-z A-Z)"
    "$imr" "$sub" --help | verbatim
done
printf '.SH FILES\n.TP\n.I /share/.@__thumb_tmp\nthe temp area of the builds\n'
printf '.TP\n.I %s\nthe daemon'"'"'s init script, run by \\fBimr request\\fR to wake it\n' "$init_script"
printf '.SH SEE ALSO\n.BR imrd (8)\n'
