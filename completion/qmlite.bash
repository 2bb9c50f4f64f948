# bash completion for qmlite                               -*- shell-script -*-
# The commands come from qmlite itself (`qmlite --commands` prints the rows
# of its command table), so they are always the ones the installed program
# has.

# The rows, one per command: "dspmq -m=QMNAME", "amqsget Q QMNAME -n=max ...":
# the name, the operands in order, the options ("=VALUE" when one is read).
_qmlite_rows() {
  "$1" --commands 2>/dev/null
}

_qmlite_qmgrs() {
  "$1" dspmq 2>/dev/null | sed -n 's/^QMNAME(\([^)]*\)).*/\1/p'
}

# Adds to COMPREPLY the words of $1 that start with $2.
_qmlite_add() {
  local - word
  set -f # the words are not patterns
  for word in $1; do
    [[ $word == "$2"* ]] && COMPREPLY+=("$word")
  done
}

_qmlite() {
  local prog=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} name word
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    while read -r name _; do
      [[ $name == "$cur"* ]] && COMPREPLY+=("$name")
    done < <(_qmlite_rows "$prog")
    return 0
  fi
  local row operands=() options=() flags=""
  row=$(_qmlite_rows "$prog" | sed -n "s/^${COMP_WORDS[1]} //p")
  [[ -n $row ]] || return 0
  for word in $row; do
    if [[ $word == -* ]]; then options+=("$word"); flags+=" ${word%%=*}"; else operands+=("$word"); fi
  done
  # What the word being completed is: the value of the option before it,
  # an option, or the next operand.
  local i n=0 kind=""
  for ((i = 2; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word == -?* ]]; then
      local o
      for o in "${options[@]}"; do
        [[ $o == "$word="* ]] && { ((i + 1 == COMP_CWORD)) && kind=${o#*=}; ((i++)); break; }
      done
    else
      ((n++))
    fi
  done
  if [[ -z $kind ]]; then
    if [[ $cur == -* ]]; then
      _qmlite_add "$flags" "$cur"
      return 0
    fi
    kind=${operands[n]:-}
  fi
  [[ $kind == QMNAME ]] && _qmlite_add "$(_qmlite_qmgrs "$prog")" "$cur"
  return 0
}
complete -F _qmlite qmlite
