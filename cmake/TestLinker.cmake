# The test and benchmark programs each link every library whole, with its debug information only
# to strip it again; the default linker (bfd) takes several seconds a program for that, ld.gold
# (part of binutils) under one. Some 250 such links are most of a rebuild from the cache on a small
# machine. The program itself keeps the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=gold" HD_HAVE_GOLD_LINKER)
if(HD_HAVE_GOLD_LINKER)
  add_link_options(-fuse-ld=gold)
endif()
