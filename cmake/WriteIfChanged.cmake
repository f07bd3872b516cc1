# write_if_changed(<path> <text>): writes the file only when its text changes, so that what is made from
# it is not made again. Used at configure time and by scripts run with cmake -P.
function(write_if_changed path text)
  file(WRITE ${path}.tmp "${text}")
  file(COPY_FILE ${path}.tmp ${path} ONLY_IF_DIFFERENT)
  file(REMOVE ${path}.tmp)
endfunction()
