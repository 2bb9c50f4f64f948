# bash completion for qmlite                               -*- shell-script -*-
# The commands come from qmlite itself (its usage lists them), so they are
# always the ones the installed program has.

# The usage lines of qmlite's commands, one per line: "crtmqm [-q] QMNAME ...".
_qmlite_usage() {
  "$1" 2>&1 | sed -n 's/^  \([a-z]\)/\1/p'
}

_qmlite_qmgrs() {
  "$1" dspmq 2>/dev/null | sed -n 's/^QMNAME(\([^)]*\)).*/\1/p'
}

_qmlite() {
  local prog=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} word
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    while read -r word _; do
      [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
    done < <(_qmlite_usage "$prog")
    return 0
  fi
  # A queue manager name where the command's usage has QMNAME: after -m
  # when it reads "-m QMNAME", otherwise as an operand.
  local usage
  usage=$(_qmlite_usage "$prog" | sed -n "s/^${COMP_WORDS[1]} //p")
  [[ $usage == *QMNAME* && $cur != -* ]] || return 0
  if [[ $usage == *"-m QMNAME"* && $prev != -m ]]; then
    return 0
  fi
  while read -r word; do
    [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
  done < <(_qmlite_qmgrs "$prog")
}
complete -F _qmlite qmlite
