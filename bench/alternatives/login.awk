# The login decision a site might script instead: count one view of user u in
# a text file of "name count" lines, at most max views; print 1 to show the
# news, 0 not. The updated file goes to out (renamed over the original by the
# caller, under flock).
$1 == u && !found { found = 1; if ($2 < max) { $2++; show = 1 } }
{ print > out }
END {
  if (!found) { show = max > 0; print u, show ? 1 : 0 > out }
  close(out)
  print show ? 1 : 0
}
