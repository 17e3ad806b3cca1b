! A Fortran program using the installed kolvex: the entry points are external
! functions taking their arguments by reference, param an array of 11 double
! precision values.  It evaluates every check of the reference file named on
! the command line and stops with a nonzero code if any fails.
program client
  implicit none
  double precision, external :: fff0, ggg0, ffm0, ggm0, ffl1, ggl1, fff1, ggg1
  double precision, external :: ffm1, ggm1, ffl2, ggl2, fnl2, gnl2, ffl3, ggl3
  double precision, external :: fns0, gns0, ffs0, ggs0, fns1, gns1, ffs1, ggs1
  double precision, external :: fffi, gggi, f3ns, g3ns, f3ss, g3ss
  double precision, external :: ffsp, ggsp, ffvp, ggvp, fahe, gahe
  double precision, external :: ddilog, trilog, s12, spence, fspens
  character(len=512) :: path, line
  character(len=16) :: name
  double precision :: x, aldp, param(11), expected, rtol, value
  integer :: unit, ios, checks, failures

  if (command_argument_count() /= 1) then
    write (*, '(a)') 'usage: client reference-file'
    stop 2
  end if
  call get_command_argument(1, path)
  open (newunit=unit, file=trim(path), status='old', action='read', iostat=ios)
  if (ios /= 0) then
    write (*, '(a)') 'cannot open ' // trim(path)
    stop 2
  end if

  checks = 0
  failures = 0
  do
    read (unit, '(a)', iostat=ios) line
    if (ios /= 0) exit
    if (line(1:1) == '#') cycle
    read (line, *, iostat=ios) name, x, aldp, param, expected, rtol
    if (ios /= 0) then
      write (*, '(a)') 'bad reference line: ' // trim(line)
      stop 2
    end if
    select case (trim(name))
    case ('fff0'); value = fff0(x, param)
    case ('ggg0'); value = ggg0(x, param)
    case ('ffm0'); value = ffm0(x, param)
    case ('ggm0'); value = ggm0(x, param)
    case ('ffl1'); value = ffl1(x, param)
    case ('ggl1'); value = ggl1(x, param)
    case ('fff1'); value = fff1(x, param)
    case ('ggg1'); value = ggg1(x, param)
    case ('ffm1'); value = ffm1(x, param)
    case ('ggm1'); value = ggm1(x, param)
    case ('ffl2'); value = ffl2(x, param)
    case ('ggl2'); value = ggl2(x, param)
    case ('fnl2'); value = fnl2(x, param)
    case ('gnl2'); value = gnl2(x, param)
    case ('ffl3'); value = ffl3(x, param)
    case ('ggl3'); value = ggl3(x, param)
    case ('fns0'); value = fns0(x, param)
    case ('gns0'); value = gns0(x, param)
    case ('ffs0'); value = ffs0(x, param)
    case ('ggs0'); value = ggs0(x, param)
    case ('fns1'); value = fns1(x, param)
    case ('gns1'); value = gns1(x, param)
    case ('ffs1'); value = ffs1(x, param)
    case ('ggs1'); value = ggs1(x, param)
    case ('fffi'); value = fffi(x, param)
    case ('gggi'); value = gggi(x, param)
    case ('f3ns'); value = f3ns(x, param)
    case ('g3ns'); value = g3ns(x, param)
    case ('f3ss'); value = f3ss(x, param)
    case ('g3ss'); value = g3ss(x, param)
    case ('ffsp'); value = ffsp(x, aldp, param)
    case ('ggsp'); value = ggsp(x, aldp, param)
    case ('ffvp'); value = ffvp(x, param)
    case ('ggvp'); value = ggvp(x, param)
    case ('fahe'); value = fahe(x, param)
    case ('gahe'); value = gahe(x, param)
    case ('ddilog'); value = ddilog(x)
    case ('trilog'); value = trilog(x)
    case ('s12'); value = s12(x)
    case ('spence'); value = spence(x)
    case ('fspens'); value = fspens(x)
    case default
      write (*, '(a)') 'unknown function: ' // trim(name)
      stop 2
    end select
    checks = checks + 1
    ! Written so that a NaN value fails.
    if (.not. (abs(value - expected) <= rtol * abs(expected))) then
      failures = failures + 1
      write (*, '(a, a, a, es24.17, a, es24.17, a, es24.17)') 'FAIL ', trim(name), &
        '(', x, '): ', value, ', expected ', expected
    end if
  end do
  close (unit)
  write (*, '(a, i0, a, i0, a)') 'Fortran client: ', checks, ' checks, ', failures, ' failures'
  if (failures > 0) stop 1
end program client
